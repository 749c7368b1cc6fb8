// The windows the page creates, one table of kinds: labels, addresses, sizes, what happens when
// the label is already open, and the failure toast. (Being built: the signatures below are what
// the screens call.)

export type WindowLanguage = string;

export interface WorkspaceWindowProject {
  id: string;
  projectName: string;
}

export interface MediaWindowItem {
  source: string;
  title?: string | null;
  localPath?: string | null;
  resourceUrl?: string | null;
}

const notBuilt = (): never => {
  throw new Error('window openers are not built yet');
};

/** The workspace window of a project: created, or retitled and brought to the front. */
export async function openWorkspaceWindow(_project: WorkspaceWindowProject, _uiLanguage?: WindowLanguage): Promise<void> {
  notBuilt();
}

/** The support window: created, or shown and focused. */
export async function openCustomerServiceWindow(_uiLanguage?: WindowLanguage): Promise<void> {
  notBuilt();
}
