import { useQueries, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import { clientConfigService } from '../../../services/client-config';
import { clientConfigApi } from '../../../services/native';
import { listStyleOptions, readDropdownOptions, readResolutionOptions, type ProjectFormOptions, type StyleOption } from '../model/record';

// What the project form offers: four drop-down groups of the region's configuration and the
// visual styles. Both change rarely, so a fetched list serves every opening for five minutes.

const FIVE_MINUTES = 5 * 60 * 1000;

export const PROJECT_DROPDOWN_GROUPS = {
  types: 'project_type_dropdown',
  modes: 'project_mode_dropdown',
  languages: 'script_language_dropdown',
  resolutions: 'project_resolution_dropdown',
} as const;

type GroupName = keyof typeof PROJECT_DROPDOWN_GROUPS;
const GROUP_NAMES = Object.keys(PROJECT_DROPDOWN_GROUPS) as GroupName[];

export const projectFormKeys = {
  dropdown: (region: string, uiLanguage: string, group: string) =>
    ['region-config', 'project-dropdown', region, uiLanguage, group] as const,
  selectStyle: (region: string) => ['quorvel', 'select-style', region] as const,
};

export interface ProjectDropdownState {
  options: ProjectFormOptions;
  isLoading: boolean;
  isError: boolean;
  /** Every group answered and none of them is empty. */
  ready: boolean;
}

export function useProjectDropdownOptions({ open, region, uiLanguage }: { open: boolean; region: string; uiLanguage: string }) {
  const results = useQueries({
    queries: GROUP_NAMES.map((name) => ({
      queryKey: projectFormKeys.dropdown(region, uiLanguage, PROJECT_DROPDOWN_GROUPS[name]),
      queryFn: () => clientConfigService.getConfigItems({ region, language: uiLanguage, group: PROJECT_DROPDOWN_GROUPS[name] }),
      staleTime: FIVE_MINUTES,
      enabled: open,
    })),
  });
  const [types, modes, languages, resolutions] = results.map((result) => result.data);
  const isLoading = results.some((result) => result.isLoading);
  const isError = results.some((result) => result.isError);
  return useMemo<ProjectDropdownState>(() => {
    const options: ProjectFormOptions = {
      types: readDropdownOptions(types),
      modes: readDropdownOptions(modes),
      languages: readDropdownOptions(languages),
      resolutions: readResolutionOptions(resolutions),
    };
    const filled = [options.types, options.modes, options.languages, options.resolutions].every((list) => list.length > 0);
    return { options, isLoading, isError, ready: !isLoading && !isError && filled };
  }, [types, modes, languages, resolutions, isLoading, isError]);
}

export interface SelectStylesState {
  styles: StyleOption[];
  isLoading: boolean;
  /** Drops the cached list so the next read asks again; resolves once the shown list is fresh. */
  refresh(): Promise<void>;
}

export function useSelectStyles({ open, region }: { open: boolean; region: string }): SelectStylesState {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: projectFormKeys.selectStyle(region),
    queryFn: () => clientConfigApi.getSelectStyle({ forceRefresh: false, region }),
    staleTime: FIVE_MINUTES,
    enabled: open,
  });
  const styles = useMemo(() => listStyleOptions(query.data), [query.data]);
  const refresh = useCallback(() => client.invalidateQueries({ queryKey: projectFormKeys.selectStyle(region) }), [client, region]);
  return { styles, isLoading: query.isLoading, refresh };
}
