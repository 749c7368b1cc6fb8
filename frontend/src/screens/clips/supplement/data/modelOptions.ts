import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { toast } from 'sonner';
import { useUiLanguage } from '../../../../i18n';
import { errorText } from '../../../../lib/errorText';
import { distributionProfile } from '../../../../services/edition';
import { textLanguage, type TextLanguage } from '../../../assets';
import { configGroupQuery } from '../../../workspace';
import { clipsText } from '../../model/language';
import { readSupplementModelOptions, SUPPLEMENT_MODEL_GROUP, type SupplementModelOption } from '../model/modelOptions';

// The clip revision models are read again each time a group dialog opens: an empty list and a
// failed read each say so; a failed read offers no model.

export interface ModelNotices {
  warning(text: string): void;
  error(text: string): void;
}

/** Reads the models through `fetchItems`; empty or failed reads warn and answer what there is (nothing on failure). */
export async function loadSupplementModelOptions(
  fetchItems: () => Promise<unknown>,
  notices: ModelNotices,
  language: TextLanguage = 'zh',
): Promise<SupplementModelOption[]> {
  try {
    const options = readSupplementModelOptions(await fetchItems());
    if (options.length === 0) notices.warning(clipsText(language, 'supplement.generate.models.empty'));
    return options;
  } catch (error) {
    notices.error(clipsText(language, 'supplement.generate.models.failed', { error: errorText(error) }));
    return [];
  }
}

export interface SupplementModelOptionsState {
  options: SupplementModelOption[];
  loading: boolean;
  /** Reads the list afresh (a dialog opening) and answers it. */
  reload(): Promise<SupplementModelOption[]>;
}

/** The models of the edition's region in the interface language, read again on every `reload`. */
export function useSupplementModelOptions(): SupplementModelOptionsState {
  const client = useQueryClient();
  const { uiLanguage } = useUiLanguage();
  const [options, setOptions] = useState<SupplementModelOption[]>([]);
  const [loading, setLoading] = useState(false);
  const reload = useCallback(async () => {
    setLoading(true);
    const query = configGroupQuery(distributionProfile.region, uiLanguage, SUPPLEMENT_MODEL_GROUP);
    await client.invalidateQueries({ queryKey: query.queryKey, exact: true });
    const next = await loadSupplementModelOptions(
      () => client.fetchQuery(query),
      { warning: (text) => toast.warning(text), error: (text) => toast.error(text) },
      textLanguage(uiLanguage),
    );
    setOptions(next);
    setLoading(false);
    return next;
  }, [client, uiLanguage]);
  return { options, loading, reload };
}
