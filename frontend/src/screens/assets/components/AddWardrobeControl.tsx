import { Shirt } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../../ui';
import type { LanguageMode } from '../../workspace';
import { AddWardrobeDialog } from './AddWardrobeDialog';
import { useAddWardrobe } from './useAddWardrobe';

// The toolbar's "add wardrobe" button and its dialog: an outfit change for one character over a
// range of shots of one episode, designed by the AI from the episode's script and storyboard or
// reused from a wardrobe image the project already has.

export interface AddWardrobeControlProps {
  projectId: string;
  /** The project id without hyphens, upper-cased (the cloud's project code). */
  projectCode: string;
  projectPath: string | null | undefined;
  taskLanguageMode: LanguageMode;
  disabled?: boolean;
  /** Called (and awaited) with the episode's part number after a save. */
  onSaved?(part: number): void | Promise<void>;
}

export function AddWardrobeControl({
  projectId,
  projectCode,
  projectPath,
  taskLanguageMode,
  disabled = false,
  onSaved,
}: AddWardrobeControlProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.addWardrobe' });
  const controller = useAddWardrobe({ projectId, projectCode, projectPath, taskLanguageMode, onSaved });
  return (
    <>
      <Button
        variant="outline"
        size="icon"
        aria-label={t('button')}
        title={t('button')}
        disabled={disabled || controller.busy}
        onClick={controller.openDialog}
      >
        <Shirt className="size-4" aria-hidden />
      </Button>
      <AddWardrobeDialog controller={controller} projectPath={projectPath} />
    </>
  );
}
