import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { createLatestRequest, latestOnly } from '../../../lib/latestRequest';
import type { TextLanguage } from '../../assets';
import { videoClipModelKey, type ModelOptionsState, type VideoClipModelOption } from '../../workspace';
import { loadVideoModelChoice, storeVideoModelChoice } from '../data/modelChoice';
import { clipsText } from '../model/language';

// The section's video model: chosen from the options once they are loaded, as the project
// remembers it, and changed and stored from the bar. Only the newest choice applies; a change
// from the bar wins over a choice still loading.

export type ModelChoiceStore = Parameters<typeof loadVideoModelChoice>[0];

export interface UseModelChoiceInput {
  projectId: string;
  language: TextLanguage;
  store: ModelChoiceStore;
  models: ModelOptionsState<VideoClipModelOption>;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useModelChoice({ projectId, language, store, models }: UseModelChoiceInput) {
  const text = useCallback((key: string, vars?: Record<string, string | number>) => clipsText(language, key, vars), [language]);
  const [choice, setChoice] = useState<{ option: VideoClipModelOption | null; key: string } | null>(null);
  const modelRequest = useRef(createLatestRequest());
  const { options, isLoading: modelsLoading, error: modelsError } = models;
  useEffect(() => {
    if (modelsLoading) return;
    if (modelsError || options.length === 0) {
      modelRequest.current.cancel();
      const reason = modelsError ? errorText(modelsError) : text('section.model.empty');
      toast.error(text('section.model.loadFailed', { error: reason }));
      setChoice({ option: null, key: '' });
      return;
    }
    let live = true;
    void latestOnly(modelRequest.current, () => loadVideoModelChoice(store, projectId, options))
      .then((result) => {
        if (!live || !result) return;
        setChoice({ option: result.value.option, key: result.value.key });
        if (result.value.storeFailed) toast.error(text('section.model.saveFailed', { error: result.value.storeFailed }));
      })
      .catch((error: unknown) => {
        if (!live) return;
        toast.error(text('section.model.loadFailed', { error: errorText(error) }));
        setChoice({ option: null, key: '' });
      });
    return () => {
      live = false;
    };
  }, [modelsLoading, modelsError, options, store, projectId, text]);

  const changeModel = useCallback(
    (key: string) => {
      const option = options.find((candidate) => videoClipModelKey(candidate) === key) ?? null;
      if (!option) return;
      modelRequest.current.cancel();
      setChoice({ option, key: videoClipModelKey(option) });
      storeVideoModelChoice(store, projectId, videoClipModelKey(option)).catch((error: unknown) =>
        toast.error(text('section.model.saveFailed', { error: errorText(error) })),
      );
    },
    [options, store, projectId, text],
  );

  return { choice, options, modelsLoading, changeModel };
}
