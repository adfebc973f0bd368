import type { ComponentPropsWithoutRef } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { allowedImageAddress } from '../../../../shared/kit/contentAddresses';
import { mailAddressOf, openMailLink, openWebLink, webAddressOf } from '../../../../shared/kit/webLinks';

type Props<Tag extends keyof JSX.IntrinsicElements> = ComponentPropsWithoutRef<Tag> & { node?: unknown };

// The renderer's `node` prop is its syntax tree, not an attribute.
function without<T extends { node?: unknown }>({ node: _node, ...rest }: T) {
  return rest;
}

// Every answer numbers its footnotes from 1, so the target is looked up in this answer only.
function jumpWithinAnswer(link: HTMLElement, href: string): void {
  const id = decodeURIComponent(href.slice(1));
  const answer = link.closest('[data-answer]');
  const target = answer && [...answer.querySelectorAll('[id]')].find((element) => element.id === id);
  target?.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
}

/** Element rules of the assistant's answers. */
export const MARKDOWN_COMPONENTS: Components = {
  h1: ({ children }) => <p className="mb-[6px] mt-3 text-[20px] font-extrabold text-app-primary">{children}</p>,
  // The footnotes' heading is for screen readers only, as the renderer marks it.
  h2: ({ children, className }) =>
    className === 'sr-only' ? (
      <h2 className="sr-only">{children}</h2>
    ) : (
      <p className="mb-1 mt-[10px] text-[17px] font-bold text-app-primary">{children}</p>
    ),
  h3: ({ children }) => <p className="mb-1 mt-2 text-[15px] font-bold text-[#1A1A1A]">{children}</p>,
  p: (props: Props<'p'>) => <p {...without(props)} className="mb-[6px]" />,
  strong: (props: Props<'strong'>) => <strong {...without(props)} className="font-bold text-[#1A1A1A]" />,
  em: (props: Props<'em'>) => <em {...without(props)} className="italic" />,
  a: (props: Props<'a'>) => {
    const { href, children, className: _className, ...rest } = without(props);
    // A footnote's mark and its way back point into the same answer, not to the web.
    if (typeof href === 'string' && href.startsWith('#')) {
      return (
        <a
          {...rest}
          href={href}
          className="text-blue-600 underline"
          onClick={(event) => {
            // Following it would change the hash route.
            event.preventDefault();
            jumpWithinAnswer(event.currentTarget, href);
          }}
        >
          {children}
        </a>
      );
    }
    // Never followed inside the web view: web addresses go to the system browser, mail addresses
    // to the mail client, and anything else (chat schemes) is plain text.
    const web = webAddressOf(href);
    const mail = web === null ? mailAddressOf(href) : null;
    if (web === null && mail === null) return <span>{children}</span>;
    return (
      <a
        href={web ?? mail ?? undefined}
        target="_blank"
        rel="noreferrer noopener"
        className="text-blue-600 underline"
        onClick={(event) => {
          event.preventDefault();
          if (web !== null) openWebLink(web);
          else openMailLink(mail);
        }}
      >
        {children}
      </a>
    );
  },
  img: ({ src, alt }) => {
    const allowed = allowedImageAddress(src);
    if (allowed !== null) return <img src={allowed} alt={alt ?? ''} className="max-w-full" />;
    // A picture from anywhere else is never fetched: a meeting's words could steer the answer
    // into one whose address carries the meeting's text. It stays a link the user may follow.
    const web = webAddressOf(src);
    const label = alt || web || '';
    if (web === null) return <span>{label}</span>;
    return (
      <a
        href={web}
        target="_blank"
        rel="noreferrer noopener"
        className="text-blue-600 underline"
        onClick={(event) => {
          event.preventDefault();
          openWebLink(web);
        }}
      >
        {label}
      </a>
    );
  },
  code: (props: Props<'code'>) => (
    <code {...without(props)} className="rounded bg-gray-100 px-1 py-[1px] font-mono text-[13px] text-[#C7254E]" />
  ),
  pre: (props: Props<'pre'>) => <pre {...without(props)} className="mb-[6px] overflow-x-auto rounded-md bg-gray-100 p-[10px]" />,
  blockquote: (props: Props<'blockquote'>) => (
    <blockquote {...without(props)} className="mb-[6px] border-l-[3px] border-app-primary pl-[10px] text-[#666666]" />
  ),
  ul: (props: Props<'ul'>) => <ul {...without(props)} className="mb-[6px] list-disc pl-5" />,
  ol: (props: Props<'ol'>) => <ol {...without(props)} className="mb-[6px] list-decimal pl-5" />,
  li: (props: Props<'li'>) => <li {...without(props)} className="mb-[2px]" />,
  hr: () => <hr className="my-[10px] border-0 border-t border-gray-200" />,
  table: (props: Props<'table'>) => (
    <div className="mb-[6px] overflow-x-auto">
      <table {...without(props)} className="w-full border-collapse" />
    </div>
  ),
  th: (props: Props<'th'>) => <th {...without(props)} className="border border-gray-200 px-2 py-1 text-left font-bold" />,
  td: (props: Props<'td'>) => <td {...without(props)} className="border border-gray-200 px-2 py-1" />,
};

const REMARK_PLUGINS = [remarkGfm];

/**
 * One markdown answer. No raw-HTML plugin: markup in the text is shown as text, and addresses
 * other than relative and web, mail and chat ones are emptied by the renderer's default filter;
 * the element rules above then decide what may be a link and what may load.
 */
export function MarkdownView({ text }: { text: string }) {
  return (
    <div data-answer="" className="text-[14px] leading-[22px] text-[#1A1A1A]">
      <Markdown remarkPlugins={REMARK_PLUGINS} components={MARKDOWN_COMPONENTS}>
        {text}
      </Markdown>
    </div>
  );
}
