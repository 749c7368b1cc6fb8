export {
  distributionProfile,
  normalizeRegion,
  normalizeUiLanguage,
  persistRegion,
  persistUiLanguage,
  readStoredUiLanguage,
  regionUiLanguage,
  tableLanguage,
  type DistributionProfile,
  type Region,
  type TableLanguage,
  type UiLanguage,
} from './edition';
