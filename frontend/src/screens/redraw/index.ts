// The redraw project's own sections: importing source videos as episodes and analysing them.
export { redrawText } from './model/language';
