export {
  clientConfigService,
  createClientConfigService,
  type ClientConfigService,
  type ClientConfigServiceOptions,
  type ConfigItemsQuery,
  type TextContentItem,
  type TextContentsQuery,
} from './service';
export { mergeConfigItems, type ConfigItem } from './merge';
export { pickLocalizedText } from './localizedText';
export { isVersionAtLeast, MIN_VERSION_BY_CODE } from './version';
export { textContentMarkdownComponents } from './markdownLinks';
