// Every destructive step of the assets page asks through this one wrapper of the webview's confirm
// box (OK / Cancel), so tests and other windows can answer it in one place.

export type Confirm = (text: string) => Promise<boolean>;

export const confirmAction: Confirm = async (text) => window.confirm(text);
