import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import type { i18n as I18n } from 'i18next';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Toaster } from 'sonner';
import { UI_LANGUAGE_CHANGED_EVENT, UiLanguageProvider, type UiLanguageChannel } from '../i18n';
import { distributionProfile } from '../services/edition';
import { ThemeProvider, useTheme } from '../services/theme';
import { emit, listen } from '../shell';
import { TooltipProvider } from '../ui';
import { createQueryClient } from './queryClient';
import { useToastOffsets } from './toastPlacement';
import { installErrorToastRule } from './toastRules';

installErrorToastRule();

// Toasts at the top centre for two seconds (errors longer, see toastRules.ts), in the page's
// appearance, below the windows' headers (60 px at most), whose titles they would otherwise
// cover; off the buttons of an open dialog. A narrow window (sonner's own layout) keeps its
// stacks 16 px from the edges.
const WIDE_OFFSETS = { top: 68, bottom: 24 };
const NARROW_OFFSETS = { top: 16, bottom: 16 };

function ToastHost() {
  const { theme } = useTheme();
  const { t } = useTranslation();
  const { offset, mobileOffset } = useToastOffsets(WIDE_OFFSETS, NARROW_OFFSETS);
  return (
    <Toaster
      position="top-center"
      offset={offset}
      mobileOffset={mobileOffset}
      duration={2000}
      richColors
      theme={theme}
      toastOptions={{ closeButtonAriaLabel: t('common.close') }}
    />
  );
}

// The interface language travels between windows as the theme does: by the shell's events.
const languageChannel: UiLanguageChannel = {
  emit: (uiLanguage) => emit(UI_LANGUAGE_CHANGED_EVENT, { uiLanguage }),
  listen: (handler) => listen<{ uiLanguage?: unknown } | null>(UI_LANGUAGE_CHANGED_EVENT, (e) => handler(e.payload?.uiLanguage)),
};

// What wraps every window's screen, from the outside in: the query cache, the interface
// language, the theme, the tooltips' provider, and the toast host beside the screen.
export function Providers({ children, queryClient, i18n }: { children: ReactNode; queryClient?: QueryClient; i18n?: I18n }) {
  const [client] = useState(() => queryClient ?? createQueryClient());
  return (
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={i18n} channel={languageChannel}>
        <ThemeProvider defaultTheme="system" storageKey={distributionProfile.themeStorageKey}>
          <TooltipProvider>{children}</TooltipProvider>
          <ToastHost />
        </ThemeProvider>
      </UiLanguageProvider>
    </QueryClientProvider>
  );
}
