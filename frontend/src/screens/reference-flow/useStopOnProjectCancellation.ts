import { useEffect, type RefObject } from 'react';
import { onProjectCancellation } from '../../services/workspace-tasks';

/** Closing the workspace stops the run under way: the run's token, when one is held, reads stopped. */
export function useStopOnProjectCancellation(projectId: string, token: RefObject<{ stopped: boolean } | null>) {
  useEffect(
    () =>
      onProjectCancellation(projectId, () => {
        if (token.current) token.current.stopped = true;
      }),
    [projectId, token],
  );
}

/** Leaving the section stops the run under way too, as closing the workspace does. */
export function useStopWhenLeft(projectId: string, token: RefObject<{ stopped: boolean } | null>) {
  useStopOnProjectCancellation(projectId, token);
  useEffect(
    () => () => {
      if (token.current) token.current.stopped = true;
    },
    [token],
  );
}
