export const panelName = 'settings';
