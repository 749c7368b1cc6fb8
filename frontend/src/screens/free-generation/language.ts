import { addTextFamily } from '../../i18n';
import imageEn from '../../i18n/families/free-image.en.json';
import imageZh from '../../i18n/families/free-image.zh.json';
import videoEn from '../../i18n/families/free-video.en.json';
import videoZh from '../../i18n/families/free-video.zh.json';

// The free image and free video texts travel with the family's chunk: they join the text tables
// when this module is first evaluated. Every module that draws or looks up one of them imports it.
addTextFamily({ zh: imageZh, en: imageEn });
addTextFamily({ zh: videoZh, en: videoEn });
