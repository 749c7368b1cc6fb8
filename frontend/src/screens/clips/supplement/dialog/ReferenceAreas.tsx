import { Film, FolderPlus, Music, Upload, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge, Button } from '../../../../ui';
import { canMove, referenceCountsText, referencesIn, type ReferenceArea, type ReferenceLimits } from '../model/dialogState';
import { shownReferenceLabel, type SupplementReference } from '../model/references';
import { projectFileUrl } from '../../runtime/projectFileUrl';
import '../../model/language';

// "参考文件": the counts against the model's limits and the two areas, the whitelist area (images
// and videos the cloud registers as assets) and the plain reference area. Every item can be removed;
// images and videos can move to the other area.

export interface ReferenceAreasProps {
  references: readonly SupplementReference[];
  limits: ReferenceLimits;
  projectPath: string;
  language: 'zh' | 'en';
  onMove(refId: string, area: ReferenceArea): void;
  onRemove(refId: string): void;
  onUpload(area: ReferenceArea): void;
  onAddAssets(area: ReferenceArea): void;
}

const AREAS: { area: ReferenceArea; title: string; empty: string }[] = [
  { area: 'whitelist', title: 'whitelistArea', empty: 'whitelistEmpty' },
  { area: 'reference', title: 'referenceArea', empty: 'referenceEmpty' },
];

export function ReferenceAreas(props: ReferenceAreasProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.supplement.dialog' });
  return (
    <section aria-labelledby="supplement-references" className="flex flex-col gap-3">
      <div className="flex flex-wrap items-baseline justify-between gap-2">
        <h3 id="supplement-references" className="text-sm font-semibold">
          {t('references')}
        </h3>
        <span className="text-xs text-muted-foreground" data-testid="supplement-reference-counts">
          {referenceCountsText(props.references, props.limits, props.language)}
        </span>
      </div>
      {AREAS.map(({ area, title, empty }) => {
        const items = referencesIn(props.references, area);
        const headingId = `supplement-area-${area}`;
        return (
          <section key={area} aria-labelledby={headingId} className="flex flex-col gap-2 rounded-md border border-border p-3">
            <div className="flex flex-wrap items-center justify-between gap-2">
              <h4 id={headingId} className="text-sm font-medium">
                {t(title)}
              </h4>
              <div className="flex gap-2">
                <Button type="button" size="sm" variant="outline" onClick={() => props.onUpload(area)}>
                  <Upload className="size-4" aria-hidden />
                  {t('upload')}
                </Button>
                <Button type="button" size="sm" variant="outline" onClick={() => props.onAddAssets(area)}>
                  <FolderPlus className="size-4" aria-hidden />
                  {t('addProjectAssets')}
                </Button>
              </div>
            </div>
            {items.length === 0 ? (
              <p className="text-xs text-muted-foreground">{t(empty)}</p>
            ) : (
              <ul className="grid grid-cols-1 gap-2 sm:grid-cols-2" aria-label={t('areaItems', { area: t(title), count: items.length })}>
                {items.map((item) => (
                  <ReferenceItem
                    key={item.refId}
                    item={item}
                    area={area}
                    projectPath={props.projectPath}
                    language={props.language}
                    onMove={props.onMove}
                    onRemove={props.onRemove}
                  />
                ))}
              </ul>
            )}
          </section>
        );
      })}
    </section>
  );
}

interface ReferenceItemProps {
  item: SupplementReference;
  area: ReferenceArea;
  projectPath: string;
  language: 'zh' | 'en';
  onMove(refId: string, area: ReferenceArea): void;
  onRemove(refId: string): void;
}

function ReferenceItem({ item, area, projectPath, language, onMove, onRemove }: ReferenceItemProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.supplement.dialog' });
  const picture = projectFileUrl(projectPath, item.thumbPath || (item.mediaType === 'image' ? item.path : ''));
  const other: ReferenceArea = area === 'whitelist' ? 'reference' : 'whitelist';
  const label = shownReferenceLabel(item, language);
  return (
    <li aria-label={label} className="flex items-center gap-2 rounded-md border border-border bg-card p-2">
      <span className="flex size-12 shrink-0 items-center justify-center overflow-hidden rounded bg-muted text-muted-foreground">
        {picture ? (
          <img src={picture} alt="" className="size-full object-cover" />
        ) : item.mediaType === 'audio' ? (
          <Music className="size-5" aria-hidden />
        ) : (
          <Film className="size-5" aria-hidden />
        )}
      </span>
      <span className="flex min-w-0 flex-1 flex-col gap-1">
        <span className="truncate text-xs font-medium" title={label}>
          {label}
        </span>
        <Badge variant="outline" className="w-fit">
          {t(`media.${item.mediaType}`)}
        </Badge>
      </span>
      <span className="flex shrink-0 flex-col gap-1">
        {canMove(item) && (
          <Button type="button" size="sm" variant="ghost" onClick={() => onMove(item.refId, other)}>
            {t(other === 'reference' ? 'useAsReference' : 'useAsWhitelist')}
          </Button>
        )}
        <Button type="button" size="sm" variant="ghost" onClick={() => onRemove(item.refId)}>
          <X className="size-4" aria-hidden />
          {t('remove')}
        </Button>
      </span>
    </li>
  );
}
