import { projectCodeOf } from './cancellation';

// The runs of this page that are in progress without a job in the task registry. Every run that
// sends a cloud task does it through the task client, which holds the task's project here for the
// whole operation (its uploads, its wait, the reading of its result) and for every wait it makes,
// and lets go however it ends; while one is held, a run of the project is in progress. So a run is
// known here without naming itself: the section the workspace showed when the hold began says
// where it was started, and that is the name it is given when the page is left (the registry's
// jobs carry their own names).

/** A cloud operation or wait of this page: the project it is for and the section it was started from. */
export interface PageRun {
  /** The project's code, as the cloud knows it. */
  projectCode: string;
  /** The id of the workspace's project when the codes agree, else empty. */
  projectId: string;
  /** The section the workspace showed when the hold began; empty when none was shown. */
  sectionId: string;
}

const held = new Set<PageRun>();
let shown: { projectId: string; sectionId: string } | null = null;

/** Notes the project and section the workspace shows now; returns the function that forgets them. */
export function noteShownSection(projectId: string, sectionId: string): () => void {
  const note = { projectId: projectId.trim(), sectionId };
  shown = note;
  return () => {
    if (shown === note) shown = null;
  };
}

/**
 * Marks a run of the project (id or code) as in progress until the returned function is called
 * (once or more: only the first call counts). An empty project marks nothing.
 */
export function holdPageRun(projectIdOrCode: string): () => void {
  const projectCode = projectCodeOf(projectIdOrCode);
  if (!projectCode) return () => undefined;
  const own = shown !== null && projectCodeOf(shown.projectId) === projectCode ? shown : null;
  const run: PageRun = { projectCode, projectId: own?.projectId ?? '', sectionId: own?.sectionId ?? '' };
  held.add(run);
  return () => void held.delete(run);
}

/** The cloud operations and waits of this page now held, oldest first. */
export const pageRunsInProgress = (): PageRun[] => [...held];
