import { addTextFamily } from '../../i18n';
import assetsEn from '../../i18n/families/assets.en.json';
import assetsZh from '../../i18n/families/assets.zh.json';
import wardrobeEn from '../../i18n/families/assets-wardrobe.en.json';
import wardrobeZh from '../../i18n/families/assets-wardrobe.zh.json';
import imagesEn from '../../i18n/families/assets-images.en.json';
import imagesZh from '../../i18n/families/assets-images.zh.json';
import identifyEn from '../../i18n/families/assets-identify.en.json';
import identifyZh from '../../i18n/families/assets-identify.zh.json';
import panelEn from '../../i18n/families/assets-panel.en.json';
import panelZh from '../../i18n/families/assets-panel.zh.json';
import voicesEn from '../../i18n/families/assets-voices.en.json';
import voicesZh from '../../i18n/families/assets-voices.zh.json';
import mergeEn from '../../i18n/families/assets-merge.en.json';
import mergeZh from '../../i18n/families/assets-merge.zh.json';
import editEn from '../../i18n/families/assets-edit.en.json';
import editZh from '../../i18n/families/assets-edit.zh.json';

// The family's texts travel with the chunks that reach the family, not with every window's
// entry: they join the text tables when this module is first evaluated, which the family's
// index.ts does before anything of the family draws or looks a text up.
addTextFamily({ zh: assetsZh, en: assetsEn });
addTextFamily({ zh: wardrobeZh, en: wardrobeEn });
addTextFamily({ zh: imagesZh, en: imagesEn });
addTextFamily({ zh: identifyZh, en: identifyEn });
addTextFamily({ zh: panelZh, en: panelEn });
addTextFamily({ zh: voicesZh, en: voicesEn });
addTextFamily({ zh: mergeZh, en: mergeEn });
addTextFamily({ zh: editZh, en: editEn });
