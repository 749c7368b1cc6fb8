import { Languages } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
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
} from '../../ui';
import { languageOfTag, SCRIPT_TRANSLATION_LANGUAGES, translationLabel } from './model';
import type { ScriptReviewController } from './useScriptReview';

// The target language of a translation; it stays open, and locked, while the task runs.

export function TranslationDialog({ review }: { review: ScriptReviewController }) {
  const { t } = useTranslation();
  const lang = languageOfTag(useUiLanguage().uiLanguage);
  const locked = review.translating;
  return (
    <Dialog open={review.translateOpen} onOpenChange={(open) => !open && review.closeTranslate()}>
      <DialogContent className="w-[min(26rem,calc(100vw-2rem))]" onEscapeKeyDown={(event) => locked && event.preventDefault()}>
        <DialogHeader>
          <DialogTitle>{t('script.translate.title')}</DialogTitle>
          <DialogDescription>{t('script.translate.description')}</DialogDescription>
        </DialogHeader>
        <label className="flex flex-col gap-1.5 text-sm">
          <span id="script-translate-language" className="font-medium">
            {t('script.translate.language')}
          </span>
          <Select value={review.targetLanguage} onValueChange={review.setTargetLanguage} disabled={locked}>
            <SelectTrigger aria-labelledby="script-translate-language">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {SCRIPT_TRANSLATION_LANGUAGES.map((language) => (
                <SelectItem key={language.value} value={language.value}>
                  {translationLabel(language, lang)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </label>
        <DialogFooter>
          <Button variant="outline" onClick={review.closeTranslate} disabled={locked}>
            {t('script.translate.cancel')}
          </Button>
          <Button onClick={() => void review.translate()} disabled={locked}>
            {locked ? <Spinner /> : <Languages aria-hidden />}
            {t('script.translate.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
