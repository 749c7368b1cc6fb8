import { useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import { createWorkspaceStop } from './stop';

export interface WorkspaceExits {
  /** Back to the project list; a failure is a toast and the window stays. */
  backToList(): Promise<void>;
  /** Cancels and closes (the card of a project that is gone); a failure is a toast. */
  closeWindow(): Promise<void>;
}

// The window's one stop, with the failures shown.
export function useWorkspaceExits(projectId: string): WorkspaceExits {
  const { t } = useTranslation();
  const tRef = useRef(t);
  tRef.current = t;

  return useMemo(() => {
    const exits = createWorkspaceStop({
      projectId,
      reason: () => tRef.current('projects.workspace.taskCancellationReason'),
    });
    return {
      backToList: () =>
        exits.backToList().catch((error: unknown) => {
          toast.error(tRef.current('projects.workspace.backToListFailed', { error: errorText(error) || String(error) }));
        }),
      closeWindow: () =>
        exits.stop().catch((error: unknown) => {
          toast.error(tRef.current('projects.workspace.closeFailed', { error: errorText(error) || String(error) }));
        }),
    };
  }, [projectId]);
}
