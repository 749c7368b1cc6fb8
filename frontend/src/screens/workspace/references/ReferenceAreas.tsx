import { FolderPlus, Upload } from 'lucide-react';
import { useId, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import { Button, cn } from '../../../ui';
import { openImagePreview, openVideoPlayer, type WorkspaceMediaItem } from '../services';
import { pageUrlOf } from './data/mediaProbe';
import type { ReferenceProject } from './data/projectAssetSource';
import { isWebAddress } from './model/mediaKinds';
import type { ProjectAssetCandidate, ReferenceLimits } from './model/projectAssets';
import { referenceCounts, type ReferenceItem, type ReferenceListKey } from './model/referenceLists';
import { pickReferenceFiles } from './pickers';
import { ProjectAssetDialog, type AssetDialogTarget } from './ProjectAssetDialog';
import { ReferenceTile } from './ReferenceTile';
import { useFileDropZones, type DropZoneHandlers } from './useFileDropZones';
import type { ReferenceListsController } from './useReferenceLists';
import { useSingleAudio } from './useSingleAudio';

// The whitelist area ("报白资产") and the reference area of a video section, side by side: tiles,
// local file pickers, project assets, and drops onto either box.

export interface ReferenceAreasProps {
  references: ReferenceListsController;
  project: ReferenceProject;
  /** Whether the model whitelists media; without it the whitelist box only says so. */
  showWhitelist: boolean;
  /** The model's reference limits, counted by the project-asset dialog. */
  limits: ReferenceLimits;
  /** The project-asset buttons (hidden in the hand-drawn reference video section). */
  showProjectAssets?: boolean;
  disabled?: boolean;
  className?: string;
}

type Zone = 'whitelist' | 'references';

const mediaItem = (item: ReferenceItem): WorkspaceMediaItem => {
  const web = isWebAddress(item.path);
  return {
    source: item.path,
    title: item.label,
    isLocalFile: !web,
    ...(web ? { resourceUrl: item.path } : { localPath: item.path }),
  };
};

export function ReferenceAreas({
  references,
  project,
  showWhitelist,
  limits,
  showProjectAssets = true,
  disabled = false,
  className,
}: ReferenceAreasProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'workspaceReferences' });
  const whitelistBox = useRef<HTMLElement>(null);
  const referenceBox = useRef<HTMLElement>(null);
  const [dialog, setDialog] = useState<AssetDialogTarget | null>(null);
  const audio = useSingleAudio((text) => toast.error(t('tile.playFailed', { error: text })));
  const { lists } = references;

  const dropInto = (zone: Zone, paths: string[]) => {
    if (disabled) return;
    if (zone === 'whitelist') references.add('assetWhitelist', paths);
    else references.addByKind(paths);
  };
  const zones = useFileDropZones<Zone>(
    [
      { id: 'whitelist', ref: whitelistBox, enabled: showWhitelist && !disabled },
      { id: 'references', ref: referenceBox, enabled: !disabled },
    ],
    dropInto,
  );

  const pick = async (zone: Zone) => {
    try {
      const paths = await pickReferenceFiles(zone === 'whitelist' ? 'assetWhitelist' : 'references');
      if (paths.length > 0) dropInto(zone, paths);
    } catch (error) {
      toast.error(t(zone === 'whitelist' ? 'pickWhitelistFailed' : 'pickReferencesFailed', { error: errorText(error) }));
    }
  };

  const shownLists: ReferenceListKey[] = showWhitelist ? ['assetWhitelist', 'images', 'videos', 'audios'] : ['images', 'videos', 'audios'];
  const open = async (item: ReferenceItem) => {
    const section = references.itemsOfKind(item.kind, shownLists);
    const items = section.map(mediaItem);
    const currentIndex = Math.max(
      0,
      section.findIndex((entry) => entry.id === item.id),
    );
    try {
      if (item.kind === 'video') await openVideoPlayer({ ...items[currentIndex], playlistItems: items, currentIndex });
      else await openImagePreview({ ...items[currentIndex], previewItems: items, currentIndex });
    } catch (error) {
      toast.error(t('tile.previewFailed', { error: errorText(error) }));
    }
  };

  const tiles = (keys: ReferenceListKey[]) => {
    const items = keys.flatMap((key) => lists[key].map((item) => ({ key, item }))).sort((a, b) => a.item.order - b.item.order);
    return items.map(({ key, item }) => (
      <li key={item.id}>
        <ReferenceTile
          item={item}
          disabled={disabled}
          onRemove={() => {
            if (audio.playingId === item.id) audio.stop();
            references.remove(key, item.id);
          }}
          onOpen={item.kind === 'audio' ? undefined : () => void open(item)}
          playing={audio.playingId === item.id}
          onTogglePlay={
            item.kind === 'audio'
              ? () => {
                  const source = pageUrlOf(item.path);
                  if (source) audio.toggle(item.id, source);
                  else toast.error(t('tile.playFailed', { error: item.path }));
                }
              : undefined
          }
        />
      </li>
    ));
  };

  const confirm = (target: AssetDialogTarget, chosen: ProjectAssetCandidate[]) => {
    const entries = chosen
      .filter((candidate) => target === 'references' || candidate.mediaType !== 'audio')
      .map((candidate) => ({
        path: candidate.absolutePath ?? candidate.relativePath,
        kind: candidate.mediaType,
        previewUrl: candidate.mediaType === 'audio' ? undefined : candidate.previewUrl,
        durationSeconds: candidate.durationSeconds,
      }));
    if (target === 'whitelist') {
      const added = references.add('assetWhitelist', entries);
      toast.success(t('assetDialog.addedWhitelist', { n: added.length }));
    } else {
      const added = references.addByKind(entries);
      toast.success(t('assetDialog.addedReferences', { n: added.length }));
    }
  };

  const buttons = (zone: Zone) => (
    <div className="flex flex-wrap gap-2">
      <Button size="sm" variant="outline" disabled={disabled} onClick={() => void pick(zone)}>
        <Upload aria-hidden />
        {t('upload')}
      </Button>
      {showProjectAssets && (
        <Button size="sm" variant="outline" disabled={disabled} onClick={() => setDialog(zone)}>
          <FolderPlus aria-hidden />
          {t('addProjectAssets')}
        </Button>
      )}
    </div>
  );

  const counts = referenceCounts(lists);
  const referenceCount = counts.images + counts.videos + counts.audios;

  return (
    <div className={cn('grid gap-3 md:grid-cols-2', className)}>
      <Box
        boxRef={whitelistBox}
        title={t('whitelistArea.title')}
        highlighted={zones.activeZone === 'whitelist'}
        handlers={showWhitelist ? zones.handlersFor('whitelist') : undefined}
        aside={
          showWhitelist ? (
            <>
              <span className="text-xs text-muted-foreground">{t('whitelistArea.note')}</span>
              <span className="text-xs text-muted-foreground tabular-nums">
                {t('whitelistArea.count', { n: lists.assetWhitelist.length })}
              </span>
            </>
          ) : null
        }
      >
        {showWhitelist ? (
          <>
            {buttons('whitelist')}
            {lists.assetWhitelist.length === 0 ? (
              <p className="text-sm text-muted-foreground">{t('whitelistArea.empty')}</p>
            ) : (
              <ul className="flex flex-wrap gap-2" aria-label={t('whitelistArea.title')}>
                {tiles(['assetWhitelist'])}
              </ul>
            )}
          </>
        ) : (
          <div className="flex flex-col gap-1 text-sm text-muted-foreground">
            <p>{t('whitelistArea.unsupported')}</p>
            <p>{t('whitelistArea.unsupportedHint')}</p>
          </div>
        )}
      </Box>

      <Box
        boxRef={referenceBox}
        title={t('referenceArea.title')}
        highlighted={zones.activeZone === 'references'}
        handlers={zones.handlersFor('references')}
        aside={<span className="text-xs text-muted-foreground tabular-nums">{t('referenceArea.counts', counts)}</span>}
      >
        {buttons('references')}
        {referenceCount === 0 ? (
          <p className="text-sm text-muted-foreground">{t('referenceArea.empty')}</p>
        ) : (
          <ul className="flex flex-wrap gap-2" aria-label={t('referenceArea.title')}>
            {tiles(['images', 'videos', 'audios'])}
          </ul>
        )}
        <p className="text-xs text-muted-foreground">{t('referenceArea.dropHint')}</p>
      </Box>

      {dialog && (
        <ProjectAssetDialog
          open
          onOpenChange={(next) => {
            if (!next) setDialog(null);
          }}
          project={project}
          target={dialog}
          limits={limits}
          probe={references.probe}
          onConfirm={(chosen) => confirm(dialog, chosen)}
        />
      )}
    </div>
  );
}

interface BoxProps {
  boxRef: RefObject<HTMLElement>;
  title: string;
  highlighted: boolean;
  handlers?: DropZoneHandlers;
  aside?: ReactNode;
  children: ReactNode;
}

// One area: a titled box that lights up while files are dragged over it.
function Box({ boxRef, title, highlighted, handlers, aside, children }: BoxProps) {
  const headingId = useId();
  return (
    <section
      ref={boxRef}
      aria-labelledby={headingId}
      data-drop-active={highlighted || undefined}
      className={cn(
        'flex min-w-0 flex-col gap-3 rounded-lg border border-border bg-card p-3 transition-colors',
        highlighted && 'border-dashed border-primary bg-primary/5',
      )}
      {...handlers}
    >
      <header className="flex flex-wrap items-baseline gap-x-3 gap-y-1">
        <h3 id={headingId} className="text-sm font-semibold">
          {title}
        </h3>
        {aside}
      </header>
      {children}
    </section>
  );
}
