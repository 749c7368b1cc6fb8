import { addTextFamily } from '../../i18n';
import workspaceEn from '../../i18n/families/workspace.en.json';
import workspaceZh from '../../i18n/families/workspace.zh.json';
import shellEn from '../../i18n/families/workspace-shell.en.json';
import shellZh from '../../i18n/families/workspace-shell.zh.json';
import statusEn from '../../i18n/families/workspace-status.en.json';
import statusZh from '../../i18n/families/workspace-status.zh.json';
import modelEn from '../../i18n/families/workspace-model.en.json';
import modelZh from '../../i18n/families/workspace-model.zh.json';
import referencesEn from '../../i18n/families/workspace-references.en.json';
import referencesZh from '../../i18n/families/workspace-references.zh.json';
import servicesEn from '../../i18n/families/workspace-services.en.json';
import servicesZh from '../../i18n/families/workspace-services.zh.json';

// The family's texts travel with the chunks that reach the family, not with every window's
// entry: they join the text tables when this module is first evaluated, which the family's
// index.ts does before anything of the family draws or looks a text up.
addTextFamily({ zh: workspaceZh, en: workspaceEn });
addTextFamily({ zh: shellZh, en: shellEn });
addTextFamily({ zh: statusZh, en: statusEn });
addTextFamily({ zh: modelZh, en: modelEn });
addTextFamily({ zh: referencesZh, en: referencesEn });
addTextFamily({ zh: servicesZh, en: servicesEn });
