// The one line a section shows for each file or folder it could not read and shows as empty, so
// a display fallback is never silent.
import { TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { DisplayFallback } from '../../../services/projects';

export interface DisplayFallbackNoticeProps {
  fallbacks: readonly DisplayFallback[] | undefined;
  className?: string;
}

export function DisplayFallbackNotice({ fallbacks, className }: DisplayFallbackNoticeProps) {
  const { t } = useTranslation();
  if (!fallbacks || fallbacks.length === 0) return null;
  // The live region holds the list, so the list keeps its own role and its items theirs.
  return (
    <div role="status" aria-label={t('workspaceServices.displayFallback.region')} className={className ?? 'text-sm text-destructive'}>
      <ul className="space-y-1">
        {fallbacks.map((fallback) => (
          <li key={fallback.path} className="flex items-start gap-2">
            <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
            <span className="break-all">
              {t('workspaceServices.displayFallback.line', { path: fallback.path, reason: fallback.reason })}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
