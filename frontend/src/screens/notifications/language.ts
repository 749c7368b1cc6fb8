import { addTextFamily } from '../../i18n';
import notificationsEn from '../../i18n/families/notifications.en.json';
import notificationsZh from '../../i18n/families/notifications.zh.json';

// The family's texts travel with the chunks that reach the family, not with every window's
// entry: they join the text tables when this module is first evaluated, which the family's
// index.ts does before anything of the family draws or looks a text up.
addTextFamily({ zh: notificationsZh, en: notificationsEn });
