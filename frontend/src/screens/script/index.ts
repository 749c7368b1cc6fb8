// The script section of the project workspace.
export { ScriptImportSection } from './ScriptImportSection';
