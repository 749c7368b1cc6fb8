import { useTranslation } from 'react-i18next';
import { Button } from '../../ui';

// The "get code" button beside an SMS code field: what it says follows the send and the
// countdown that comes after it.
export function SmsCodeButton({
  sending,
  seconds,
  disabled,
  onPress,
}: {
  sending: boolean;
  seconds: number;
  disabled: boolean;
  onPress: () => void;
}) {
  const { t } = useTranslation('translation', { keyPrefix: 'auth.smsCode' });
  const text = sending ? t('sending') : seconds > 0 ? t('retryIn', { seconds }) : t('get');
  return (
    <Button variant="outline" className="min-w-28 shrink-0" disabled={disabled || sending || seconds > 0} onClick={onPress}>
      {text}
    </Button>
  );
}
