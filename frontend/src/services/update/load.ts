// The update client is the only part of the front end loaded on demand: most windows never need it.
export const loadUpdateClient = () => import('./updateClient');
