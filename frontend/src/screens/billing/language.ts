import { addTextFamily } from '../../i18n';
import billingEn from '../../i18n/families/billing.en.json';
import billingZh from '../../i18n/families/billing.zh.json';
import viewsEn from '../../i18n/families/billing-views.en.json';
import viewsZh from '../../i18n/families/billing-views.zh.json';

// The family's texts travel with the chunks that reach the family, not with every window's
// entry: they join the text tables when this module is first evaluated, which the family's
// index.ts does before anything of the family draws or looks a text up.
addTextFamily({ zh: billingZh, en: billingEn });
addTextFamily({ zh: viewsZh, en: viewsEn });
