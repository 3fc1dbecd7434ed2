// The service the process benchmarks call: a loopback HTTP server that reads
// each request whole and answers it with the current answer.
import http from 'node:http';

// Starts the service; `answer` is what it sends until `set_answer` changes it.
export async function stand_in_service() {
  let answer = Buffer.from('{}');
  const server = http.createServer((req, res) => {
    req.on('data', () => {});
    req.on('end', () => {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': answer.length });
      res.end(answer);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    set_answer: (body) => { answer = body; },
    close: () => server.close(),
  };
}
