import { closeWindow, currentWindowLabel, destroyWindow } from '../../shell';

// Closing may be refused in several ways; the first way that works ends the window. Rejects
// only when none does.
export async function closeThisWindow(): Promise<void> {
  try {
    return await closeWindow();
  } catch {
    // Next: the same window named by its label.
  }
  try {
    return await closeWindow(currentWindowLabel());
  } catch {
    // Last: without asking the page.
  }
  return destroyWindow();
}
