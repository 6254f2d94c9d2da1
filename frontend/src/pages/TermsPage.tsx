export function TermsPage() {
  const section = "card flex flex-col gap-3 p-6 text-sm leading-relaxed text-[var(--text-secondary)]";
  return (
    <div className="page-enter mx-auto flex max-w-3xl flex-col gap-6 p-10">
      <h1 className="text-3xl font-bold text-foreground">Terms &amp; Policies</h1>
      <section className={section}>
        <h2 className="text-lg font-semibold text-foreground">Privacy &amp; Data Storage</h2>
        <p>
          LUMORA is a local-first application designed with your privacy in mind. Your screen recordings, audio
          transcriptions, and generated notes are stored entirely locally on your device.
        </p>
        <p>
          We do not upload, process, or sell your personal meeting data to third-party servers, except when you
          explicitly choose to use a cloud-based AI provider (like Google Gemini) for semantic search or note generation.
        </p>
      </section>
      <section className={section}>
        <h2 className="text-lg font-semibold text-foreground">Cloud AI Usage</h2>
        <p>
          When using cloud AI providers (e.g., Gemini), chunks of your transcript text may be sent to their APIs to
          generate embeddings or summaries. Please review the respective privacy policies of these providers.
        </p>
        <p>
          You have the option to configure local AI providers (like Ollama) in the Settings to maintain 100% offline and
          private data processing.
        </p>
      </section>
      <section className={section}>
        <h2 className="text-lg font-semibold text-foreground">Software License</h2>
        <p>
          THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED
          TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL
          THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF
          CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
          DEALINGS IN THE SOFTWARE.
        </p>
      </section>
    </div>
  );
}
