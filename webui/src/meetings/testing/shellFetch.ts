// Stands in for the shell's HTTP fetch in tests: the request goes to the page's own fetch (and so
// to MSW); a request that gets no answer rejects with a text, as the shell does.
import { File as NodeFile } from 'node:buffer';

// The test page's File comes from jsdom, which Node's fetch does not read; rebuild the form
// with Node's own files so the parts arrive as the web view would send them.
async function nodeForm(form: FormData): Promise<FormData> {
  const probe = await new Request('http://127.0.0.1/', { method: 'POST', body: new URLSearchParams('a=b') }).formData();
  const NodeFormData = probe.constructor as typeof FormData;
  const out = new NodeFormData();
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') out.append(name, value);
    else out.append(name, new NodeFile([await value.arrayBuffer()], value.name, { type: value.type }) as unknown as File);
  }
  return out;
}

export async function shellFetchPassThrough(input: string | URL | Request, init?: RequestInit): Promise<Response> {
  const body = init?.body instanceof FormData ? await nodeForm(init.body) : init?.body;
  try {
    return await globalThis.fetch(input, { ...init, body });
  } catch {
    throw 'error sending request: connection refused';
  }
}
