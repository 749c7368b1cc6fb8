import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import type { i18n as I18n } from 'i18next';
import { useState, type ReactNode } from 'react';
import { Toaster } from 'sonner';
import { UiLanguageProvider } from '../i18n';
import { distributionProfile } from '../services/edition';
import { ThemeProvider, useTheme } from '../services/theme';
import { TooltipProvider } from '../ui';
import { createQueryClient } from './queryClient';

// Toasts at the top centre for two seconds, in the page's appearance.
function ToastHost() {
  const { theme } = useTheme();
  return <Toaster position="top-center" duration={2000} richColors theme={theme} />;
}

// What wraps every window's screen, from the outside in: the query cache, the interface
// language, the theme, the tooltips' provider, and the toast host beside the screen.
export function Providers({
  children,
  queryClient,
  i18n,
}: {
  children: ReactNode;
  queryClient?: QueryClient;
  i18n?: I18n;
}) {
  const [client] = useState(() => queryClient ?? createQueryClient());
  return (
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={i18n}>
        <ThemeProvider defaultTheme="system" storageKey={distributionProfile.themeStorageKey}>
          <TooltipProvider>{children}</TooltipProvider>
          <ToastHost />
        </ThemeProvider>
      </UiLanguageProvider>
    </QueryClientProvider>
  );
}
