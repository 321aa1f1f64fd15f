//! encoding-rs-peer FROM TO FILE: FILE's bytes, decoded from FROM and
//! encoded into TO (labels as encoding_rs knows them: shift_jis, euc-jp,
//! utf-8), whole in memory, to standard output. Exit 1 when the input is
//! malformed or a character has no code in TO, 2 for a bad command line.
use std::io::Write;

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() != 4 {
        eprintln!("usage: encoding-rs-peer FROM TO FILE");
        std::process::exit(2);
    }
    let label = |name: &str| {
        encoding_rs::Encoding::for_label(name.as_bytes()).unwrap_or_else(|| {
            eprintln!("encoding-rs-peer: no encoding {}", name);
            std::process::exit(2)
        })
    };
    let (from, to) = (label(&args[1]), label(&args[2]));
    let input = std::fs::read(&args[3]).unwrap_or_else(|error| {
        eprintln!("encoding-rs-peer: cannot read {}: {}", args[3], error);
        std::process::exit(1)
    });
    let (text, malformed) = from.decode_without_bom_handling(&input);
    let (output, _, unmappable) = to.encode(&text);
    let mut out = std::io::stdout().lock();
    if let Err(error) = out.write_all(&output).and_then(|_| out.flush()) {
        eprintln!("encoding-rs-peer: cannot write: {}", error);
        std::process::exit(1);
    }
    if malformed || unmappable {
        eprintln!("encoding-rs-peer: malformed input or a character without a code");
        std::process::exit(1);
    }
}
