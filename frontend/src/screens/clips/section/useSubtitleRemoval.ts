import { useCallback } from 'react';
import type { TFunction } from 'i18next';
import { toast } from 'sonner';
import type { TextLanguage } from '../../assets';
import { groupTitle } from '../../groups';
import type { VideoProfileId } from '../../workspace';
import { removeSubtitles, removeSubtitlesConfirmation } from '../data/generation';
import { groupHasVideo } from '../model/groupRecords';
import { clipsText } from '../model/language';
import type { SectionGroup } from './useClipSection';
import type { Dialogs } from './useDialogs';
import type { Generation } from './useGeneration';

// A card's subtitle removal: asked first, then run as one of the section's flows on the group's
// clip.

export interface UseSubtitleRemovalInput {
  /** The section's texts (`clips.section`). */
  t: TFunction;
  language: TextLanguage;
  profileId: VideoProfileId;
  generation: Pick<Generation, 'runFlow' | 'runGroupOf'>;
  dialogs: Pick<Dialogs, 'ask'>;
}

export function useSubtitleRemoval({ t, language, profileId, generation, dialogs }: UseSubtitleRemovalInput) {
  const { runFlow, runGroupOf } = generation;
  const { ask } = dialogs;
  return useCallback(
    (group: SectionGroup) => {
      if (!groupHasVideo(group)) {
        toast.warning(clipsText(language, 'generation.eraseNoVideo'));
        return;
      }
      const title = groupTitle(group, language);
      ask({
        title: t('actions.cleanTitle'),
        lines: removeSubtitlesConfirmation(language, title),
        run: () =>
          void runFlow((environment) => removeSubtitles({ ...environment, groupTitle: title, profileId }, runGroupOf(group)), 'erase'),
      });
    },
    [t, language, runFlow, profileId, runGroupOf, ask],
  );
}
