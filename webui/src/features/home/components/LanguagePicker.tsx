import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Check, Search, X } from 'react-feather';
import { ModalCard } from '../../../shared/kit/ModalCard';
import { LANGUAGES, languageDisplayName } from '../../../shared/languages/languageList';

interface Props {
  current: string;
  search: string;
  onSearch: (text: string) => void;
  onChoose: (name: string) => void;
  onDismiss: () => void;
}

const optionId = (name: string) => `language-option-${name.replace(/\W+/g, '-')}`;

/**
 * The language list under a search field. The focus stays in the field: the arrows move the
 * highlighted language and Enter chooses it, as in a combo box, so typing and choosing need no
 * change of focus.
 */
export function LanguagePicker({ current, search, onSearch, onChoose, onDismiss }: Props) {
  const needle = search.toLowerCase();
  const matches = LANGUAGES.filter((name) => languageDisplayName(name).toLowerCase().includes(needle));
  const field = useRef<HTMLInputElement>(null);
  const [highlighted, setHighlighted] = useState(current);
  // A search that leaves out the highlighted language highlights the first one it finds.
  const active = matches.includes(highlighted) ? highlighted : matches[0];

  useEffect(() => {
    if (active) document.getElementById(optionId(active))?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (matches.length === 0) return;
    const at = active ? matches.indexOf(active) : -1;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setHighlighted(matches[(at + step + matches.length) % matches.length]);
    } else if (event.key === 'Enter' && active) {
      event.preventDefault();
      onChoose(active);
    }
  };

  return (
    <ModalCard
      labelledBy="language-picker-title"
      onEscape={onDismiss}
      onBackdropClick={onDismiss}
      initialFocus={field}
      dimClassName="bg-black/35"
      layerClassName="z-40 items-center px-5"
      className="w-full max-w-[320px] overflow-hidden rounded-2xl bg-white shadow-xl"
    >
      <h2 id="language-picker-title" className="sr-only">
        Language
      </h2>
      <div className="flex items-center gap-2 border-b border-app-border px-3 py-2">
        <Search size={16} className="text-app-text-secondary" aria-hidden="true" />
        <input
          ref={field}
          type="text"
          role="combobox"
          aria-expanded="true"
          aria-controls="language-options"
          aria-autocomplete="list"
          aria-activedescendant={active ? optionId(active) : undefined}
          placeholder="Search"
          aria-label="Search"
          value={search}
          onChange={(event) => onSearch(event.target.value)}
          onKeyDown={onKeyDown}
          className="min-w-0 flex-1 bg-transparent py-1 text-sm outline-none"
        />
        {search !== '' && (
          <button type="button" aria-label="Clear search" onClick={() => onSearch('')} className="rounded p-1 hover:bg-app-hover">
            <X size={16} aria-hidden="true" />
          </button>
        )}
      </div>
      <ul id="language-options" role="listbox" aria-label="Languages" className="max-h-[300px] overflow-y-auto">
        {matches.length === 0 && <li className="px-4 py-3 text-sm text-app-text-secondary">No languages found</li>}
        {matches.map((name, index) => {
          const selected = name === current;
          return (
            <li
              key={name}
              id={optionId(name)}
              role="option"
              aria-selected={selected}
              onClick={() => onChoose(name)}
              className={`flex cursor-pointer items-center justify-between px-4 py-2.5 text-sm hover:bg-app-hover ${
                index < matches.length - 1 ? 'border-b border-app-border' : ''
              } ${selected ? 'font-bold text-[#3064c5]' : ''} ${name === active ? 'bg-app-hover outline-2 -outline-offset-2 outline-app-primary-dark' : ''}`}
            >
              {languageDisplayName(name)}
              {selected && <Check size={16} aria-hidden="true" />}
            </li>
          );
        })}
      </ul>
    </ModalCard>
  );
}
