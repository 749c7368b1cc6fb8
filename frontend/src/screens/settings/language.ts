import { addTextFamily } from '../../i18n';
import settingsEn from '../../i18n/families/settings.en.json';
import settingsZh from '../../i18n/families/settings.zh.json';

// The family's texts travel with the chunks that reach the family, not with every window's
// entry: they join the text tables when this module is first evaluated, which the family's
// index.ts does before anything of the family draws or looks a text up.
addTextFamily({ zh: settingsZh, en: settingsEn });
