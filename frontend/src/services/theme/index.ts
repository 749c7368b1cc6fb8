export { ThemeProvider, useTheme, type PointerPosition } from './ThemeProvider';
export { THEME_CHANGED_EVENT, isTheme, type Appearance, type Theme, type ThemeBroadcast } from './theme';
