// The script section of the project workspace.
import './language'; // the family's texts, before anything of it is evaluated

export { ScriptImportSection } from './ScriptImportSection';
