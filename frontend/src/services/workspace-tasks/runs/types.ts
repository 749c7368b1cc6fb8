/**
 * One kind of run: a press of a button that writes, deletes or moves project files or sends a
 * cloud task. A run that enters the task registry is known by its action id (per-item action ids,
 * "video-clip-remove-subtitles:<group>", by the part before the item); one that does not has an
 * id of its own here.
 */
export interface CataloguedRun {
  id: string;
  /** The id is the start of per-item action ids. */
  prefix?: boolean;
  /** The run enters the workspace task registry under this id. */
  registered: boolean;
  /** What starts it, as the user sees it. */
  what: string;
}
