// The baseline of bench/process_bench: the server a user would write instead
// of vantelmor-client, with the official TypeScript MCP SDK. The same four
// tools (the catalogue is read from the golden file the product's catalogue
// is checked against), each call relayed as one POST to VANTELMOR_URL/<tool>,
// the answer handed back as its pretty text and, for an object, as
// structuredContent. Only the benchmark uses it.
import { readFileSync } from 'node:fs';

import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';

const catalogue = JSON.parse(
  readFileSync(new URL('../../tests/data/tools_list.golden.json', import.meta.url), 'utf8'));
const tool_names = new Set(catalogue.tools.map((t) => t.name));
const endpoint = () => process.env.VANTELMOR_URL ?? 'https://api.vantelmor.example';

const server = new Server({ name: 'vantelmor-sdk-baseline', version: '0.1.0' },
                          { capabilities: { tools: {} } });

server.setRequestHandler(ListToolsRequestSchema, async () => catalogue);

const is_object = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

async function relay(name, args) {
  const base = endpoint();
  let response;
  try {
    response = await fetch(`${base.replace(/\/+$/, '')}/${name}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
      signal: AbortSignal.timeout(30000),
    });
  } catch (e) {
    return { endpoint: base, error: `upstream unreachable: ${e.message}` };
  }
  const body = await response.text();
  if (response.status >= 400) {
    return { endpoint: base, error: `upstream unreachable: HTTP ${response.status}: ${body}` };
  }
  try {
    return JSON.parse(body);
  } catch (e) {
    return { error: `upstream JSON parse: ${e.message}`, raw: body };
  }
}

server.setRequestHandler(CallToolRequestSchema, async (request) => {
  const { name, arguments: args } = request.params;
  if (!tool_names.has(name)) throw new Error(`no such tool: ${name}`);
  const answer = await relay(name, args);
  const result = { content: [{ type: 'text', text: JSON.stringify(answer, null, 2) }], isError: false };
  if (is_object(answer)) result.structuredContent = answer;
  return result;
});

await server.connect(new StdioServerTransport());
