import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { useUiLanguage } from '../../../i18n';
import { distributionProfile } from '../../../services/edition';
import { configGroupQuery } from '../../workspace';
import { readPictureModelOptions, type PictureModelOption } from '../model/pictures';

// The picture models of a section's configuration group; nothing is offered until the list came.

export interface PictureModels {
  options: PictureModelOption[];
  isLoading: boolean;
}

export function usePictureModels(group: string, unnamed: string): PictureModels {
  const { uiLanguage } = useUiLanguage();
  const query = useQuery(configGroupQuery(distributionProfile.region, uiLanguage, group));
  const options = useMemo(
    () => (query.error ? [] : readPictureModelOptions(query.data ?? [], unnamed)),
    [query.data, query.error, unnamed],
  );
  return { options, isLoading: query.isLoading };
}
