import appIcon from '../assets/app-icon.png';
import customerService from '../assets/customer-service.png';
import modelBadge from '../assets/zimage.png';

// The front end's own pictures, resolved by the build to hashed files beside the bundle.
const images = { appIcon, modelBadge, customerService } as const;
export type ImageName = keyof typeof images;
export const imageUrl = (name: ImageName): string => images[name];
