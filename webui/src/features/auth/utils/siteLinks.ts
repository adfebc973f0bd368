import { webSiteUrl } from '../../../shared/config';
import logoUrl from '../assets/logo.svg';

export const TERMS_URL = `${webSiteUrl}/terms`;
export const PRIVACY_URL = `${webSiteUrl}/privacy-policy`;
export const LOGO_IMAGE = logoUrl;
