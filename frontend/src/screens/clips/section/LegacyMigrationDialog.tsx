import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import type { TextLanguage } from '../../assets';
import { ConfirmDialog } from '../../projects';
import { DEFAULT_VIDEO_PROFILE, dispatchArtifactUpdated, type SectionStatusPublisher, type VideoProfileId } from '../../workspace';
import { findLegacyFiles, migrateLegacyFiles, type MigrationStore } from '../data/legacyMigration';
import { clipsText } from '../model/language';
import { migrationOutcome, type LegacyFile } from '../model/legacyMigration';
import '../model/language';

// Clips of a profile other than the standard one used to live in folders of their own. Once per
// project and profile, after the models load, the section offers to move such files into the
// shared folders (the offer counts what it found; the move lists the folders again when it runs);
// "暂不迁移" asks again only when the section is shown anew.

const asked = new Set<string>();

/** Forgets which projects and profiles were asked (tests). */
export const clearLegacyMigrationAsked = () => asked.clear();

export interface UseLegacyMigrationInput {
  store: MigrationStore;
  projectId: string;
  projectPath: string;
  profileId: VideoProfileId;
  /** The models are loaded (the profile is the chosen one). */
  ready: boolean;
  language: TextLanguage;
  status: SectionStatusPublisher;
  /** Marks the migration as running (the section is busy meanwhile). */
  setBusy(busy: boolean): void;
  reload(): void;
}

export function useLegacyMigration(input: UseLegacyMigrationInput) {
  const { store, projectId, profileId, ready } = input;
  const [files, setFiles] = useState<LegacyFile[] | null>(null);
  const latest = useRef(input);
  latest.current = input;

  useEffect(() => {
    if (!ready || profileId === DEFAULT_VIDEO_PROFILE) return;
    const key = `${projectId}\u0000${profileId}`;
    if (asked.has(key)) return;
    asked.add(key);
    let live = true;
    findLegacyFiles(store, projectId, profileId)
      .then((found) => {
        if (live && found.length > 0) setFiles(found);
      })
      .catch((error: unknown) => {
        // Not offered from a part of the folders: the user is told what could not be looked at.
        if (live) toast.warning(clipsText(latest.current.language, 'migration.findFailed', { error: errorText(error) }));
      });
    return () => {
      live = false;
    };
  }, [ready, profileId, projectId, store]);

  const decline = useCallback(() => setFiles(null), []);

  const migrate = useCallback(async () => {
    const { language, status, setBusy, reload, projectPath } = latest.current;
    const offered = files ?? [];
    setFiles(null);
    if (offered.length === 0) return;
    setBusy(true);
    status.running(clipsText(language, 'migration.status'), clipsText(language, 'migration.statusDetail', { count: offered.length }));
    try {
      // The folders are listed again now: what moves is what is there when the user confirms.
      const result = await migrateLegacyFiles(store, projectId, projectPath, profileId);
      const outcome = migrationOutcome(language, result);
      if (outcome.kind === 'warning') {
        toast.warning(outcome.message);
        status.warning(outcome.status, outcome.message);
      } else {
        toast.success(outcome.message);
        status.success(outcome.status, outcome.message);
      }
      if (result.changedFiles.length > 0) {
        dispatchArtifactUpdated({ projectId, artifact: 'video-groups', changedFiles: result.changedFiles });
      }
    } catch (error) {
      const message = clipsText(language, 'migration.failed', { error: error instanceof Error ? error.message : String(error) });
      toast.error(message);
      status.error(message);
    } finally {
      setBusy(false);
      reload();
    }
  }, [files, store, projectId, profileId]);

  return { files, migrate, decline };
}

export interface LegacyMigrationDialogProps {
  files: readonly LegacyFile[] | null;
  profileLabel: string;
  onMigrate(): void;
  onDecline(): void;
}

export function LegacyMigrationDialog({ files, profileLabel, onMigrate, onDecline }: LegacyMigrationDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.migration' });
  return (
    <ConfirmDialog
      isOpen={files !== null && files.length > 0}
      variant="info"
      zIndex="dialog"
      title={t('dialogTitle')}
      message={t('dialogMessage', { profile: profileLabel, n: files?.length ?? 0 })}
      confirmText={t('migrate')}
      cancelText={t('notNow')}
      onConfirm={onMigrate}
      onCancel={onDecline}
    />
  );
}
