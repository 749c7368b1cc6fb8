import { addTextFamily } from '../../i18n';
import en from '../../i18n/families/auth.en.json';
import zh from '../../i18n/families/auth.zh.json';

// The sign-in page's texts (its forms, the registration dialog, the consent line) load with the
// page, not with every window's entry: the gate loads this module beside the page's chunk and
// draws the page only once both are in.
addTextFamily({ zh, en });
