import type { LegalDocType } from './LegalDocumentViewer';

export interface RegisteredAccount {
  username: string;
  password: string;
}

// What a registration form gets from the dialog around it.
export interface RegistrationFormContext {
  /** The dialog's generation when the form was shown; answers for an older one are dropped. */
  generation: number;
  isCurrent(generation: number): boolean;
  /** A registration is running: the dialog refuses to close meanwhile. */
  setBusy(busy: boolean): void;
  /** Opens a legal document over the dialog; focus comes back to `link` when it closes. */
  openDocument(docType: LegalDocType, link: HTMLElement): void;
}
