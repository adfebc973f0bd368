// Images held natively (tray and menu icons). The page only hands on the ones the shell gives it.
import { Resource } from './core';

export class Image extends Resource {}
