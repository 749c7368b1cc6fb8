import { addTextFamily } from '../../i18n';
import labelsEn from '../../i18n/families/projects-labels.en.json';
import labelsZh from '../../i18n/families/projects-labels.zh.json';
import formEn from '../../i18n/families/projects-form.en.json';
import formZh from '../../i18n/families/projects-form.zh.json';
import listEn from '../../i18n/families/projects-list.en.json';
import listZh from '../../i18n/families/projects-list.zh.json';

// The family's texts travel with the chunks that reach the family, not with every window's
// entry: they join the text tables when this module is first evaluated, which the family's
// index.ts does before anything of the family draws or looks a text up.
addTextFamily({ zh: labelsZh, en: labelsEn });
addTextFamily({ zh: formZh, en: formEn });
addTextFamily({ zh: listZh, en: listEn });
