import { panelName } from '../../screens/settings/Panel';

export const probe = () => panelName;
