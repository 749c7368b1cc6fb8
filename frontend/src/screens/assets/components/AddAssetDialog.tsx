import { Sparkles } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
} from '../../../ui';
import type { ScopeOption } from '../data/edits';
import { READ_ONLY_ADD_FIELDS, type FormField, type FormValues } from '../model/records';
import { FormFields } from './EditAssetDialog';

// The add dialog of a character, scene or prop: typed by hand, or drafted by the AI from a part
// of the script first. It stays open while a draft or a save runs.

export interface AddAssetDialogProps {
  open: boolean;
  title: string;
  isCharacter: boolean;
  fields: readonly FormField[];
  values: FormValues;
  scopeOptions: readonly ScopeOption[];
  scope: string;
  drafting: boolean;
  saving: boolean;
  onChange(key: string, value: string): void;
  onScope(value: string): void;
  onDraft(): void;
  onSave(): void;
  onClose(): void;
}

export function AddAssetDialog(props: AddAssetDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.edit.dialog' });
  const id = useId();
  const locked = props.drafting || props.saving;
  return (
    <Dialog open={props.open} onOpenChange={(next) => !next && !locked && props.onClose()}>
      <DialogContent
        className="max-h-[90vh] w-[min(40rem,calc(100vw-2rem))] overflow-y-auto"
        aria-busy={locked || undefined}
        onEscapeKeyDown={(event) => locked && event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{t('addSubtitle')}</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-4">
          <div className="flex flex-col gap-1.5">
            <span id={`${id}-scope-label`} className="text-sm font-medium">
              {t('scope')}
            </span>
            <div className="flex flex-col gap-2 sm:flex-row">
              <Select value={props.scope} onValueChange={props.onScope} disabled={locked}>
                <SelectTrigger aria-labelledby={`${id}-scope-label`} className="flex-1">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {props.scopeOptions.map((option) => (
                    <SelectItem key={option.value} value={option.value}>
                      {option.label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              <Button variant="secondary" disabled={locked} aria-busy={props.drafting || undefined} onClick={props.onDraft}>
                {props.drafting ? <Spinner /> : <Sparkles aria-hidden />}
                {t('aiAssist')}
              </Button>
            </div>
          </div>
          <FormFields
            idPrefix={id}
            fields={props.fields}
            values={props.values}
            readOnlyKeys={READ_ONLY_ADD_FIELDS}
            disabled={locked}
            placeholders={props.isCharacter ? { name: t('characterNamePlaceholder') } : undefined}
            onChange={props.onChange}
          />
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={locked} onClick={props.onClose}>
            {t('cancel')}
          </Button>
          <Button disabled={locked} aria-busy={props.saving || undefined} onClick={props.onSave}>
            {props.saving && <Spinner />}
            {t('save')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
