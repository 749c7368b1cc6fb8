import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { useState } from 'react';
import { Toaster } from 'sonner';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import type { ReferenceProject } from './data/projectAssetSource';
import { mentionItemsOf } from './model/mentions';
import type { ReferenceLimits } from './model/projectAssets';
import type { ReferenceListsState } from './model/referenceLists';
import { MentionTextarea } from './MentionTextarea';
import { ReferenceAreas } from './ReferenceAreas';
import { useReferenceLists, type ReferenceListsController } from './useReferenceLists';

// Test support: the reference areas hosted the way a video section hosts them, with a prompt
// that mentions their items.

export interface SectionHarnessOptions {
  project: ReferenceProject;
  showWhitelist?: boolean;
  limits?: ReferenceLimits;
  showProjectAssets?: boolean;
  language?: 'zh-CN' | 'en-US';
}

export function renderReferenceSection(options: SectionHarnessOptions) {
  const seen: { controller?: ReferenceListsController; states: ReferenceListsState[] } = { states: [] };
  function Section() {
    const references = useReferenceLists({ projectPath: options.project.projectPath, onChange: (state) => seen.states.push(state) });
    seen.controller = references;
    const [prompt, setPrompt] = useState('');
    const showWhitelist = options.showWhitelist ?? true;
    return (
      <>
        <ReferenceAreas
          references={references}
          project={options.project}
          showWhitelist={showWhitelist}
          limits={options.limits ?? { images: 9, videos: 3, audios: 3 }}
          showProjectAssets={options.showProjectAssets}
        />
        <MentionTextarea
          aria-label="prompt"
          value={prompt}
          onValueChange={setPrompt}
          items={mentionItemsOf(references.lists, showWhitelist)}
        />
      </>
    );
  }
  const language = options.language ?? 'zh-CN';
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <Section />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
  return { ...view, seen };
}
