import { Film, FolderOpen, Mic, Play, RefreshCw, ScanFace, Square } from 'lucide-react';
import { useId } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { absoluteInProject } from '../../lib/recordPaths';
import { Badge, Button, Checkbox, cn, focusRing, Spinner } from '../../ui';
import { openVideoPlayer, pageUrlOf, type SectionScreenProps } from '../workspace';
import { ALL_PARTS, isLipSyncReady, partLabel, VIDEO_FOLDER } from './model/clips';
import type { LipSyncCandidate } from './model/scriptRecords';
import { lipSyncDeps, useLipSync, type LipSyncDeps } from './useLipSync';
import './model/language';

// The lip-sync section: the speaking shots with a clip, their line, audio and detected faces; face
// detection on the clips' first frames, the face chooser, and lip-sync runs over one, the ticked or
// all ready shots.

export interface LipSyncSectionProps extends SectionScreenProps<'lip-sync'> {
  /** The project's files, media commands and cloud; the build's own unless given. */
  deps?: LipSyncDeps;
  /** Opens the video player; the workspace's unless given. */
  playVideo?: typeof openVideoPlayer;
}

const fieldClass = cn(
  'h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground shadow-xs',
  'disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

const fileName = (path: string) => path.split('/').pop() ?? path;

export function LipSyncSection({ project, section, deps = lipSyncDeps, playVideo = openVideoPlayer }: LipSyncSectionProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.clips.lipSync' });
  const lip = useLipSync({ project, section, deps });
  const ids = { part: useId(), skip: useId() };
  const locked = lip.running || lip.loading;

  const play = async (relative: string, title: string) => {
    const path = absoluteInProject(lip.projectPath, relative);
    try {
      await playVideo({ source: path, localPath: path, isLocalFile: true, title, quiet: true });
    } catch (error) {
      toast.error(t('errors.play', { error: errorText(error) }));
    }
  };

  const openOutput = async () => {
    if (!lip.projectPath) {
      toast.error(t('errors.noProjectPath'));
      return;
    }
    try {
      await deps.store.openLocalPath(absoluteInProject(lip.projectPath, VIDEO_FOLDER));
    } catch (error) {
      toast.error(errorText(error));
    }
  };

  const card = (scene: LipSyncCandidate) => {
    const missing = scene.missingReasons.join(' / ');
    const seconds = scene.durationSeconds !== null ? t('card.seconds', { seconds: scene.durationSeconds }) : t('card.unknown');
    return (
      <li key={scene.sceneId}>
        <article
          aria-label={scene.sceneId}
          data-testid="lip-sync-card"
          className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3"
        >
          <div className="flex flex-wrap items-center gap-2">
            <Checkbox
              checked={lip.ticked.has(scene.sceneId)}
              disabled={locked || !isLipSyncReady(scene)}
              onCheckedChange={(on) => lip.tick(scene.sceneId, on === true)}
              aria-label={t('tick', { id: scene.sceneId })}
            />
            <h3 className="text-sm font-semibold">{scene.sceneId}</h3>
            {scene.part !== null && <Badge variant="secondary">{partLabel(scene.part)}</Badge>}
            {scene.hasOutput && <Badge>{t('card.generated')}</Badge>}
          </div>
          <button
            type="button"
            onClick={() => void play(scene.sourceVideoPath, scene.sceneId)}
            aria-label={t('playSource', { id: scene.sceneId })}
            className={cn('flex aspect-video w-full items-center justify-center rounded-md bg-muted', focusRing)}
          >
            <Film className="size-6 text-muted-foreground" aria-hidden />
          </button>
          {scene.title && <p className="text-sm font-medium">{scene.title}</p>}
          <p className="flex items-start gap-1 text-xs">
            <Mic className="mt-0.5 size-3 shrink-0" aria-hidden />
            <span>
              {scene.voiceRole}：{scene.voiceContent || t('card.noLine')}
            </span>
          </p>
          <ul className="text-xs text-muted-foreground">
            <li>{t('card.audio', { name: fileName(scene.audioPath) || t('card.missing') })}</li>
            <li>{t('card.face', { name: fileName(scene.selectedFacePath) || t('card.unselected') })}</li>
            <li>{t('card.duration', { value: seconds })}</li>
            {missing && <li className="text-destructive">{missing}</li>}
          </ul>
          {scene.facePaths.length > 0 && (
            <div role="radiogroup" aria-label={t('faces', { id: scene.sceneId })} className="flex flex-wrap gap-1">
              {scene.facePaths.map((face, index) => {
                const chosen = face === scene.selectedFacePath;
                const src = lip.projectPath ? pageUrlOf(absoluteInProject(lip.projectPath, face)) : undefined;
                return (
                  <button
                    key={face}
                    type="button"
                    role="radio"
                    aria-checked={chosen}
                    aria-label={t('chooseFace', { n: index + 1 })}
                    disabled={locked}
                    onClick={() => void lip.chooseFace(scene.sceneId, index)}
                    className={cn(
                      'size-12 overflow-hidden rounded-md border-2',
                      chosen ? 'border-primary' : 'border-transparent',
                      focusRing,
                    )}
                  >
                    {src && <img src={src} alt="" className="size-full object-cover" />}
                  </button>
                );
              })}
            </div>
          )}
          <div className="flex flex-wrap gap-2">
            <Button
              size="sm"
              variant="outline"
              disabled={locked || !isLipSyncReady(scene)}
              onClick={() => void lip.generate(scene.sceneId)}
            >
              {scene.hasOutput ? t('regenerate') : t('generate')}
            </Button>
            {scene.hasOutput && (
              <Button size="sm" variant="ghost" onClick={() => void play(scene.outputVideoPath, `${scene.sceneId}_s2v`)}>
                <Play aria-hidden />
                {t('playResult')}
              </Button>
            )}
          </div>
        </article>
      </li>
    );
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="lip-sync-section">
      <div className="min-h-0 flex-1 overflow-y-auto p-5">
        <section aria-label={t('heading')} className="mb-4 flex flex-col gap-3 rounded-lg border border-border bg-card p-4">
          <div className="flex flex-wrap items-center gap-x-5 gap-y-3">
            <div className="flex items-center gap-2">
              <label htmlFor={ids.part} className="text-sm font-medium">
                {t('part')}
              </label>
              <select id={ids.part} value={lip.part} disabled={locked} onChange={(e) => lip.setPart(e.target.value)} className={fieldClass}>
                <option value={ALL_PARTS}>{t('allParts')}</option>
                {lip.parts.map((part) => (
                  <option key={part} value={partLabel(part)}>
                    {partLabel(part)}
                  </option>
                ))}
              </select>
            </div>
            <div className="flex items-center gap-2">
              <Checkbox
                id={ids.skip}
                checked={lip.skipExisting}
                disabled={locked}
                onCheckedChange={(on) => lip.setSkipExisting(on === true)}
              />
              <label htmlFor={ids.skip} className="text-sm">
                {t('skipExisting')}
              </label>
            </div>
            {lip.option && (
              <span className="text-xs text-muted-foreground">
                {t('service')}：{lip.option.name}
              </span>
            )}
          </div>
          <div className="flex flex-wrap items-center gap-2">
            {lip.running ? (
              <Button variant="destructive" onClick={lip.stopJob}>
                <Square aria-hidden />
                {t('stop')}
              </Button>
            ) : (
              <>
                <Button onClick={() => void lip.detectFaces()} disabled={locked || !lip.loaded}>
                  <ScanFace aria-hidden />
                  {t('detect')}
                </Button>
                <Button onClick={() => void lip.generate()} disabled={locked || !lip.loaded}>
                  <Play aria-hidden />
                  {t('batch')}
                </Button>
              </>
            )}
            <Button variant="outline" onClick={lip.reload} disabled={locked}>
              {lip.loading ? <Spinner /> : <RefreshCw aria-hidden />}
              {t('refresh')}
            </Button>
            <Button variant="outline" onClick={() => void openOutput()} disabled={lip.running}>
              <FolderOpen aria-hidden />
              {t('outputFolder')}
            </Button>
          </div>
          <p data-testid="lip-sync-counts" className="flex gap-4 text-xs text-muted-foreground">
            <span>{t('counts.current', { n: lip.counts.current })}</span>
            <span>{t('counts.ready', { n: lip.counts.ready })}</span>
            <span>{t('counts.generated', { n: lip.counts.generated })}</span>
          </p>
        </section>
        <div aria-busy={lip.loading || undefined}>
          {lip.loading && lip.scenes.length === 0 ? (
            <p role="status" className="py-12 text-center text-sm text-muted-foreground">
              {t('loadingList')}
            </p>
          ) : lip.loaded && lip.scenes.length === 0 ? (
            <p className="py-12 text-center text-sm text-muted-foreground">{t('empty')}</p>
          ) : (
            <ul aria-label={t('heading')} className="grid grid-cols-[repeat(auto-fill,minmax(18rem,1fr))] gap-3">
              {lip.scenes.map(card)}
            </ul>
          )}
        </div>
      </div>
    </div>
  );
}
