import { queryOptions, useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { useTranslation, useUiLanguage } from '../../../i18n';
import { clientConfigService, type ConfigItem } from '../../../services/client-config';
import { distributionProfile } from '../../../services/edition';
import { readImageModelOptions, UNNAMED_MODEL, type ImageModelOption } from './imageModels';
import {
  readFreeVideoModelOptions,
  readVideoClipModelOptions,
  VIDEO_CLIP_MODEL_GROUP,
  FREE_VIDEO_MODEL_GROUP,
  type FreeVideoModelOption,
  type VideoClipModelOption,
} from './videoProfiles';

// The model lists of the workspace's sections, read from the cloud configuration of the
// edition's region in the interface language. They change rarely: one read serves every section
// of every open workspace for five minutes.

export const MODEL_OPTIONS_STALE_MS = 5 * 60 * 1000;

export const modelOptionKeys = {
  all: ['region-config', 'model-options'] as const,
  group: (region: string, uiLanguage: string, group: string) => ['region-config', 'model-options', region, uiLanguage, group] as const,
};

export function configGroupQuery(region: string, uiLanguage: string, group: string) {
  return queryOptions({
    queryKey: modelOptionKeys.group(region, uiLanguage, group),
    queryFn: (): Promise<ConfigItem[]> => clientConfigService.getConfigItems({ region, language: uiLanguage, group }),
    staleTime: MODEL_OPTIONS_STALE_MS,
  });
}

export interface ModelOptionsState<T> {
  options: T[];
  isLoading: boolean;
  /** The failure's text, for "模型配置加载失败：<text>" and the like. */
  error: Error | null;
}

function useConfigGroup<T>(group: string, enabled: boolean, read: (items: ConfigItem[] | undefined) => T[]): ModelOptionsState<T> {
  const { uiLanguage } = useUiLanguage();
  const query = useQuery({ ...configGroupQuery(distributionProfile.region, uiLanguage, group), enabled });
  const { data, isLoading, error } = query;
  const options = useMemo(() => read(data), [read, data]);
  return { options, isLoading, error };
}

/** An image-model list (one of `IMAGE_MODEL_GROUPS`). */
export function useImageModelOptions(group: string, { enabled = true }: { enabled?: boolean } = {}): ModelOptionsState<ImageModelOption> {
  const { t } = useTranslation();
  const unnamed = t('workspaceModel.unnamedModel', { defaultValue: UNNAMED_MODEL });
  const read = useMemo(() => (items: ConfigItem[] | undefined) => readImageModelOptions(items ?? [], group, unnamed), [group, unnamed]);
  return useConfigGroup(group, enabled, read);
}

const readClipModels = (items: ConfigItem[] | undefined) => readVideoClipModelOptions(items ?? []);

/** The clip models of the storyboard-group pages. */
export function useVideoClipModelOptions({ enabled = true }: { enabled?: boolean } = {}): ModelOptionsState<VideoClipModelOption> {
  return useConfigGroup(VIDEO_CLIP_MODEL_GROUP, enabled, readClipModels);
}

/** The models of the free video section. */
export function useFreeVideoModelOptions({ enabled = true }: { enabled?: boolean } = {}): ModelOptionsState<FreeVideoModelOption> {
  const { t } = useTranslation();
  const unnamed = t('workspaceModel.unnamedModel', { defaultValue: UNNAMED_MODEL });
  const read = useMemo(() => (items: ConfigItem[] | undefined) => readFreeVideoModelOptions(items ?? [], unnamed), [unnamed]);
  return useConfigGroup(FREE_VIDEO_MODEL_GROUP, enabled, read);
}
