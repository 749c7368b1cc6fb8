import { useTranslation } from '../../../i18n';
import { convertFileSrc } from '../../../shell';
import { absoluteInProject } from '../../../lib/recordPaths';
import { Badge, cn } from '../../../ui';
import { episodeLabel, shotRange, type CharacterCard } from '../model/wardrobe';
import '../model/language';

// One card per character: its picture, name, gender, costume count and description, and its
// costumes with their pictures, episode, shot range and clothing.

function Picture({
  projectPath,
  path,
  stamp,
  alt,
  empty,
}: {
  projectPath: string;
  path: string | null;
  stamp: number;
  alt: string;
  empty: string;
}) {
  const box =
    'flex aspect-[3/4] w-24 shrink-0 items-center justify-center overflow-hidden rounded-md border border-border bg-muted text-center text-xs text-muted-foreground';
  if (!path || !projectPath) return <div className={box}>{empty}</div>;
  return (
    <div className={box}>
      <img
        src={`${convertFileSrc(absoluteInProject(projectPath, path))}?v=${stamp}`}
        alt={alt}
        className="size-full object-contain"
        draggable={false}
      />
    </div>
  );
}

export function CharacterCards({
  characters,
  projectPath,
  stamp,
}: {
  characters: readonly CharacterCard[];
  projectPath: string;
  stamp: number;
}) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.wardrobe.characters' });
  return (
    <ul className="flex flex-col gap-3">
      {characters.map((character) => (
        <li key={character.name} data-testid="character-card" className="flex flex-col gap-3 rounded-lg border border-border p-3">
          <div className="flex gap-3">
            <Picture projectPath={projectPath} path={character.imagePath} stamp={stamp} alt={character.name} empty={t('noImage')} />
            <div className="flex min-w-0 flex-col gap-1">
              <div className="flex flex-wrap items-center gap-2">
                <h4 className="text-sm font-semibold">{character.name}</h4>
                {character.gender ? <span className="text-xs text-muted-foreground">{character.gender}</span> : null}
                <Badge variant="secondary">{t('costumes', { n: character.entries.length })}</Badge>
              </div>
              <p className="text-sm text-muted-foreground">{character.description || character.clothing || t('noDescription')}</p>
            </div>
          </div>
          {character.entries.length === 0 ? (
            <p className="text-xs text-muted-foreground">{t('noEntries')}</p>
          ) : (
            <ul className="flex flex-wrap gap-3">
              {character.entries.map((entry) => (
                <li key={entry.key} className="flex w-72 gap-2 rounded-md border border-border p-2">
                  <Picture
                    projectPath={projectPath}
                    path={entry.missing ? null : entry.imagePath}
                    stamp={stamp}
                    alt={`${entry.name} ${episodeLabel(entry.part)}`}
                    empty={t('noCostumeImage')}
                  />
                  <div className="flex min-w-0 flex-col gap-1 text-xs">
                    <Badge variant={entry.missing ? 'destructive' : 'outline'} className={cn('w-fit')}>
                      {episodeLabel(entry.part)}
                    </Badge>
                    <span>{shotRange(entry) ?? t('unknownShots')}</span>
                    <span className="text-muted-foreground">
                      {entry.clothing || entry.fullBodyFront || entry.redesignReason || t('noCostumeDescription')}
                    </span>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </li>
      ))}
    </ul>
  );
}
