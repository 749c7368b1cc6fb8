import { invoke } from '../../shell';

// Client configuration values and picture styles, read and kept by the native side.

export interface ConfigGetOptions {
  useCache?: boolean;
  forceRefresh?: boolean;
}

export interface SelectStyleOptions {
  forceRefresh?: boolean;
  region?: string;
}

export interface SaveCustomStyle {
  name: string;
  description?: string;
  imagePath?: string;
  isLocalOverride?: boolean;
  remoteId?: string | number;
  originalName?: string;
}

export interface DeleteCustomStyle {
  id?: string | number;
  name?: string;
}

export const clientConfigApi = {
  get: (configKey: string, options: ConfigGetOptions = {}) =>
    invoke<unknown>('quorvel_config_get', {
      configKey,
      useCache: options.useCache,
      forceRefresh: options.forceRefresh,
    }),
  getSelectStyle: (options: SelectStyleOptions = {}) =>
    invoke<unknown>('quorvel_config_get_select_style', { forceRefresh: options.forceRefresh, region: options.region }),
};

export const styleApi = {
  list: () => invoke<unknown[]>('quorvel_style_list'),
  copyToCustom: (id: string | number) => invoke<unknown>('quorvel_style_copy_to_custom', { id }),
  saveCustom: (style: SaveCustomStyle) => invoke<unknown>('quorvel_style_save_custom', { ...style }),
  deleteCustom: (style: DeleteCustomStyle) => invoke<null>('quorvel_style_delete_custom', { ...style }),
};
